// Power settings that camera capture needs, standing in for the system's
// power-scheme calls. Each call is best effort: it answers whether the system
// took the setting, and the caller logs the outcome (this layer does not).
//
// The settings are the kernel's: PCI Express link-state power management
// ("/sys/module/pcie_aspm/parameters/policy"), USB selective suspend
// ("/sys/module/usbcore/parameters/autosuspend") and the processor's idle
// states (an open "/dev/cpu_dma_latency" holding 0 keeps them off). When
// TAVRIN_POWER_ROOT names a folder, these paths are taken below it instead
// of below "/" (tests point it at a scratch folder).
#pragma once

#include <string>

namespace platform::power {

// Link-state power management on (the kernel's default policy) or off
// ("performance").
bool SetPcieLinkPowerManagement(bool enabled);
// USB selective suspend on (2 seconds, the kernel's default) or off (-1).
bool SetUsbSelectiveSuspend(bool enabled);
// Processor idle states allowed, or kept off while this process holds the
// latency request. Releasing sets the fixed default; earlier values are not
// restored.
bool SetProcessorIdleStates(bool allowed);
// True while this process keeps the idle states off.
bool ProcessorIdleStatesLocked();

// The folder the paths above are taken below ("" for the system's root).
std::string PowerRoot();

// The version test of the platform: whether the system counts as release
// 6.minor or later. This platform answers true for the minor releases 0 to 2
// the reader library asks about.
bool IsOsVersionAtLeast(int minor);

}  // namespace platform::power
