#pragma once

// Fixtures shared by the monitor's tests and benchmarks.
