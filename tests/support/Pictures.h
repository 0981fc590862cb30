// Pictures as a test compares them with the icon art.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

// The share of the art's opaque pixels that the shot shows unchanged, from 0 to 1.
double OpaqueMatch(GdkPixbuf* shot, const std::string& artFile);
