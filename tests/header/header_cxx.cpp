// The public header in a C++ translation unit: declarations have C linkage
// and the records are standard-layout.
#include "kdra/kdra.h"

#include <type_traits>

static_assert(std::is_standard_layout_v<kdra_io>);
static_assert(std::is_standard_layout_v<kdra_handler>);
static_assert(
    std::is_same_v<decltype(&kdra_list), int32_t (*)(const char *, const char *, char *, int32_t)>);
static_assert(std::is_same_v<decltype(kdra_handler::list), kdra_list_fn>);
