#include "emphasis.h"
