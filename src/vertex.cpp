#include "vertex.h"

ViewerStateData ViewerState;
