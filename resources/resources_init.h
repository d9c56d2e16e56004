#pragma once
// Registers the built-in resources (":/drive/...", ":/file/...", ":/qss/...", ":/image/...").
// They live in a static library, whose registration the linker drops unless something calls this;
// calling it more than once is harmless.
void initResources();
