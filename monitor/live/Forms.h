#pragma once

// The monitor's forms are loaded once and reached through one accessor each.
class FrmMain;
class FrmOptions;

// Loads the form on first use.
FrmMain& MainForm();
FrmOptions& OptionsForm();

bool MainFormLoaded();
bool OptionsFormLoaded();

// Unloads every loaded form (the statistics window too), tracing each one.
void UnloadAllForms();
