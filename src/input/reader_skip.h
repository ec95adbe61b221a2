// Moving a reader that stands at the end of its file.
#pragma once

#include <cstdint>

#include "voduv_oduz/charfile.h"

namespace vw {

// Advances the position of a reader whose last get_byte met the end of the
// file by `bytes`, exactly as that many further end-of-file reads would,
// without asking the host. The next get_byte goes to the refill as before.
inline void skip_at_end(CharFile *reader, uint32_t bytes) { reader->base += bytes; }

}  // namespace vw
