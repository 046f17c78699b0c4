// Gives the HTTP library a source until the HTTP server lands on this branch.
#include "http/request.h"
