#pragma once

// This process's memory as Linux reports it, in MB; -1 when it cannot be read.
class ProcessMemory final {
public:
    static double residentMB(); // VmRSS: resident now
    static double peakMB();     // VmHWM: the most resident so far, or since resetPeak()
    // Starts the peak afresh from what is resident now, so that it leaves out what the
    // benchmark itself held before; false when the system does not allow it.
    static bool resetPeak();
};
