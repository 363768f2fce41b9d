// The show's script: which effect runs when, with which picture, cut to the
// music's bars (arrangement.h). Returns the text of "script.zub"; pure.
#pragma once

#include <string>

// The last entries end at `showEndMs`, where the music ends (its decoded
// length): the show closes as the final chord fades out.
std::string makeScript(int showEndMs);
