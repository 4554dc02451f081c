// Process-wide screen values.
#include "core/oxscreen.h"

#include "core/oxcore.h"

namespace ornel {

int gSystemColors = 24;
int gSystemDPIX = 96;
int gSystemDPIY = 96;
// Computed during static initialization of this file, before any setter can run.
bool gMMX = OXMMXSupported();
int gEdgeX = 2;
int gEdgeY = 2;

void OXSetScreenValues(int colors, int dpiX, int dpiY, int edgeX, int edgeY) {
    // Non-positive colours or DPI and negative edges leave the current values in place.
    if (colors > 0) gSystemColors = colors;
    if (dpiX > 0) gSystemDPIX = dpiX;
    if (dpiY > 0) gSystemDPIY = dpiY;
    if (edgeX >= 0) gEdgeX = edgeX;
    if (edgeY >= 0) gEdgeY = edgeY;
}

}  // namespace ornel
