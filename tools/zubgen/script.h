// The show's script: which effect runs when, with which picture, cut to the
// music's bars (arrangement.h). Returns the text of "script.zub"; pure.
#pragma once

#include <string>

std::string makeScript();
