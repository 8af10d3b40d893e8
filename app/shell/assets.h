#pragma once

#include <QString>

// The pictures built into the program (app/asset).
namespace Assets {

// Resource path of the login logo. Calling it makes sure the resources are registered, which
// a static library's resources are not by themselves.
QString logoPath();

} // namespace Assets
