// Placeholder until source recognition is built.
#include "kdra_recognise.h"
int kdra_link_is_magnet(const char *) { return 0; }
int kdra_sniff_torrent(const void *, size_t) { return 0; }
