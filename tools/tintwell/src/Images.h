#pragma once

// Image files through OpenImageIO and their passage into and out of the host's worlds, by concern:
// what a file holds and which of it is graded (ImageInfo.h), the layout of an output
// (ImageLayout.h), reading and writing (ImageIO.h), and images in host worlds (ImageWorld.h).

#include "ImageIO.h"
#include "ImageInfo.h"
#include "ImageLayout.h"
#include "ImageWorld.h"
