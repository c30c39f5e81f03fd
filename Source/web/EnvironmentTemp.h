// Former name of web/ResourceTemp.h, kept until the web server includes the new one.
#pragma once

#include "web/ResourceTemp.h"
