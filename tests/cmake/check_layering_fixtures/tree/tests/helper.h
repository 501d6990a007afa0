// Test code: no product file may include it.
