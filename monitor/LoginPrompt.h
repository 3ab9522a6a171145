#pragma once

#include <optional>
#include <string>
#include <vector>

namespace monitor {

// What the login dialog shows: its title, the user names to pick from (sorted when sorted is
// true) and the name selected at first (empty: the first).
struct LoginRequest {
    std::string title;
    std::vector<std::string> names;
    bool sorted = true;
    std::string preselected;
};

struct LoginAnswer {
    std::string name;
    std::string password;
};

// Asks for a name and a password: the program's login and a site's login on the live road.
class LoginPrompt {
public:
    virtual ~LoginPrompt() = default;
    // The name and password entered, or nothing on Cancel.
    virtual std::optional<LoginAnswer> ask(const LoginRequest& request) = 0;
};

}  // namespace monitor
