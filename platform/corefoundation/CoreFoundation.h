// Every CoreFoundation service of the platform.
#pragma once

#include "corefoundation/CFBase.h"
#include "corefoundation/CFBundle.h"
#include "corefoundation/CFDictionary.h"
#include "corefoundation/CFNumber.h"
#include "corefoundation/CFRunLoop.h"
#include "corefoundation/CFString.h"
#include "corefoundation/CFURL.h"
#include "corefoundation/CFUUID.h"
