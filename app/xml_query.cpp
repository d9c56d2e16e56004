// The page query worker: the window starts it beside itself to evaluate the pages' XPath reads, and
// ends it when a read must stop (common/page_query_worker.h). Small, so it starts in milliseconds.

#include "common/page_query_worker.h"

int main() { return page_query::runWorker(0, 1); }
