/*
 * Asks systemd-logind over the system D-Bus for a blocking sleep and idle inhibitor. It returns a
 * duplicated file descriptor as the handle, and closing that descriptor in release ends the
 * inhibition. Any failure yields kNone and is logged at most once per object.
 */
#include "veltomodel/logind_sleep_inhibitor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <orlim/category_logger.hpp>
#include <systemd/sd-bus.h>

namespace velto {

SleepInhibitor::Handle LogindSleepInhibitor::acquire(const std::string& why) {
    sd_bus* bus = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    Handle handle = kNone;
    std::string problem;

    int result = sd_bus_open_system(&bus);
    if (result < 0) {
        problem = std::string("no system bus: ") + std::strerror(-result);
    } else {
        // Inhibit takes what, who, why and mode. The inhibition lasts as long as the returned
        // descriptor stays open.
        result = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                    "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss",
                                    "sleep:idle", "Velto", why.c_str(), "block");
        int fd = -1;
        if (result < 0) {
            problem = error.message ? error.message : std::strerror(-result);
        } else if (sd_bus_message_read(reply, "h", &fd) < 0) {
            problem = "unexpected reply from logind";
        } else {
            // The reply owns its descriptor; ours must outlive it.
            handle = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (handle < 0) {
                problem = std::strerror(errno);
                handle = kNone;
            }
        }
    }
    // Cleanup runs on every path; these sd-bus calls accept null pointers.
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_unref(bus);

    // exchange sets the flag and returns its old value, so only the first failure is logged.
    if (handle == kNone && !m_reported.exchange(true)) {
        orlim::CategoryLogger("app").info("the machine may sleep during backups (" + problem + ")");
    }
    return handle;
}

void LogindSleepInhibitor::release(Handle handle) {
    if (handle != kNone) {
        ::close(handle);
    }
}

}  // namespace velto
