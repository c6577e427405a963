/*
 * The one set of switches, all zero until start-up sets them.
 */
#include "archive/options.h"

Options options;
