// What the HD Mode 7 renderer's files share: the program sources.
#pragma once

extern const char kHdVertexSource[];
extern const char kHdCompositeSource[];
extern const char kHdCoordinateSource[];
extern const char kHdBoxSource[];
