// The frame every operation call runs through, and the write permission.
#pragma once

#include <cstdint>

#include "kdra/kdra.h"

int32_t h_validate(const kdra_io *io, const char *settings, char *out, int32_t out_cap);
int32_t h_list(const kdra_io *io, const char *settings, const char *folder, char *out,
               int32_t out_cap);
int32_t h_stream_url(const kdra_io *io, const char *settings, const char *entry, char *out,
                     int32_t out_cap);
int32_t h_download(const kdra_io *io, const char *settings, const char *request, char *out,
                   int32_t out_cap);

// The static descriptor whose slots are the four handlers.
extern const kdra_handler kdra_handler_desc;

void kdra_writes_set(int allow);
int kdra_writes_allowed();
