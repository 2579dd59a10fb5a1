// Screens the screenshot renderer draws. Each file of this folder registers
// its screens with VELTO_SCREEN; a screen builds its window over a fresh
// UiEnvironment and returns the widget to capture (a window, a sheet or an
// alert), already in the state its name says.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "ui_environment.hpp"

namespace velto::screenshots {

struct Screen {
    std::string name;  // the PNG's file name without ".png"
    std::function<QWidget*(testing::UiEnvironment&)> build;
};

std::vector<Screen>& registry();

struct Registration {
    Registration(std::string name, std::function<QWidget*(testing::UiEnvironment&)> build) {
        registry().push_back({std::move(name), std::move(build)});
    }
};

// Lets a screen's widgets lay out and paint before the capture.
void settleWidgets();

}  // namespace velto::screenshots

#define VELTO_SCREEN_CAT2(a, b) a##b
#define VELTO_SCREEN_CAT(a, b) VELTO_SCREEN_CAT2(a, b)
#define VELTO_SCREEN(name, function) \
    static const ::velto::screenshots::Registration VELTO_SCREEN_CAT(veltoScreen, __COUNTER__)(name, function)
