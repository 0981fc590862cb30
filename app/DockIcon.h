// The Dock tile's icon: "pc1.icns" to "pc4.icns" for ports 1 to 4, "tessaline.icns" otherwise.
#pragma once

#include "system/MacTypes.h"

// The icon number registered last; -1 at start.
extern int CurrentIconNumber;
// The frame of the icon image and mask: 128 by 128.
extern const Rect iconGWorldBounds;

// Shows the icon of the 0-based port (any other number, in practice -1 or 4: the default icon)
// as the Dock tile image. Asking again for the icon shown last does nothing.
void ChangeDockIcon(int iconNumber);
