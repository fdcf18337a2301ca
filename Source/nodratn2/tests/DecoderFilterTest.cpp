#include "nodratn2/MpegVideoDecoder.h"
