// The direct variant, for programs linked to FFmpeg: nothing to load.
#include "platform/ffmpeg/ffmpeg.h"

void startLoadingFfmpeg() {}
