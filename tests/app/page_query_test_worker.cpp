// The page query worker on its own, as the program runs it with its worker argument, for the tests
// of the readers that need no program and no display.

#include "common/page_query_worker.h"

int main() { return page_query::runWorker(0, 1); }
