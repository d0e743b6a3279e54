// The main program's entry: the toolkit creates the application object and runs it.
#include "app/tvpApplication.h"

START_JUCE_APPLICATION (tvpApplication)
