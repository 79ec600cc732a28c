// One run of the generator, from the settings to the error summary.
#pragma once

#include "model/listing.h"

// Runs the generator with the program's arguments and returns the exit
// status: 1 when the output stage ran, else 0. Every line goes to `listing`
// (the console for the program). Every run starts afresh, so a process may
// run it any number of times.
int run_generator(int argc, const char *const *argv, Listing &listing);
