// What every benchmark program sets up first: simulated cameras (one 7700QZ
// unless KYMLOR_SIM says otherwise) with the ramp scene, and a device table
// and settings file of this process alone, so that a run neither meets
// another program's cameras nor writes the user's settings. The settings
// file and the lock file its saves take beside it are removed at exit.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

inline void useOwnFiles(const char* bench)
{
    static const bool once = [bench] {
        const std::string tag = std::string("kymlor-bench-") + bench + "-" + std::to_string(::getpid());
        ::setenv("KYMLOR_SHM_NAME", tag.c_str(), 0);
        ::setenv("KYMLOR_REGISTRY", ("/tmp/" + tag + ".reg").c_str(), 0);
        ::setenv("KYMLOR_SIM", "31E0", 0);
        ::setenv("KYMLOR_SIM_SCENE", "ramp", 1);
        std::atexit([] {
            const std::string registry = std::getenv("KYMLOR_REGISTRY");
            std::remove(registry.c_str());
            std::remove((registry + ".lock").c_str());
        });
        return true;
    }();
    (void)once;
}
