// Kept for callers that name the ledger by its old place: it lives with the
// rest of admission now.
#pragma once

#include "admission/work_ledger.hpp"
