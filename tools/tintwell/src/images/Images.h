#pragma once

// Image files through OpenImageIO, by concern: what a file holds and which of it is graded
// (ImageInfo.h), the layout of an output (ImageLayout.h), reading and writing (ImageIO.h), and the
// depth an image is graded at (ImageDepth.h).

#include "images/ImageDepth.h"
#include "images/ImageIO.h"
#include "images/ImageInfo.h"
#include "images/ImageLayout.h"
