// Makes the benchmark clip: `seconds` of the rendered scene (a slow, looping pan and zoom) with
// frame numbers 0..N-1 burned in, encoded once with x264 (no B-frames, key frames every `keyint`
// frames, about 4 Mbit/s) and written as a clip file.
#pragma once

#include "clip_file.h"

#include <string>

namespace camsim {

// false (and the reason in *error) when encoding or writing failed; nothing is left at `path` then.
bool encode_clip(const std::string& path, const ClipInfo& info, int seconds, std::string* error);

}  // namespace camsim
