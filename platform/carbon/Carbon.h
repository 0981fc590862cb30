// Carbon: the event system and the toolbox.
#pragma once

#include "carbon/Controls.h"
#include "carbon/Delay.h"
#include "carbon/Dock.h"
#include "carbon/EventLoop.h"
#include "carbon/Events.h"
#include "carbon/HIToolboxTypes.h"
#include "carbon/HotKeys.h"
#include "carbon/IconServices.h"
#include "carbon/Menus.h"
#include "carbon/Nibs.h"
#include "carbon/Processes.h"
#include "carbon/QDOffscreen.h"
#include "carbon/QuickDraw.h"
#include "carbon/UserSide.h"
#include "carbon/Windows.h"
