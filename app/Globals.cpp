#include "app/Globals.h"
