/*
 * Defines Context in static storage, so InstallOutcome begins as Serious.
 */
#include "context.h"

InstallContext Context;
