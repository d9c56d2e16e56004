#pragma once
// A widget test's application dressed as the program dresses its own at start: resources and style sheet.

// Makes the process's QApplication (kept to the end, as the program keeps its own: the platform plugin
// holds its fonts until exit) and applies the program's style sheet. Returns false if the sheet is missing.
bool startApplicationWithProgramLook(const char* testName);
