#include "vocal_tract.h"
