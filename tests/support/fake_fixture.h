// A test that runs on the library's fake transport: the fake starts empty and
// selected, and is emptied and deselected again afterwards.
#pragma once

#include <gtest/gtest.h>

#include "kdra_host.h"

class fake_selected : public ::testing::Test {
  protected:
    void SetUp() override {
        kdra().kdra_fake_reset();
        ASSERT_EQ(0, kdra().kdra_use_fake());
    }
    void TearDown() override {
        kdra().kdra_fake_reset();
        kdra().kdra_set_io(nullptr);
    }
};
