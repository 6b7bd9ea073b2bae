// The effect-name setting that reaches the host parser while it reads the
// effect terms of MODEL and LOGSCALE.
#pragma once
#include <cstdint>

#include "abi/parser.h"

// Allocates the record from the host allocator (flags 0x3002), stores the
// length and the flag, hangs it on the step's parse record with the host's
// effect-term routine beside it. Null when there is no parse record or no memory.
lev_effect_parse_record* lev_set_effect_name_length(int32_t length, int32_t flag);

// The effect-name length the parse record carries, 20 when it carries none.
int32_t lev_effect_name_length();
