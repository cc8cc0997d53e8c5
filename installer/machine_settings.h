#pragma once

#include <windows.h>

class InstallView;
struct SetupPlan;

// The finishing step of a run, once the copy phase has gone through every file.

// True when the title asks for the machine settings file to be carried over.
bool MigratesMachineSettings();

// Carries kvqwpsi.ini over from the newer of its older places into the all-users
// application-data folder (or creates it when there is none) and lets the Users
// group modify it.
void MigrateMachineSettings(InstallView& view, const SetupPlan& plan);
