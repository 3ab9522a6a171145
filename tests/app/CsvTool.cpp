// Reads rows from standard input, one per line, fields separated by tabs and each field given
// in hexadecimal, and writes them through CsvWriter to standard output; csv_oracle.py checks
// the result with python3's csv module.
#include <iostream>
#include <string>
#include <vector>

#include "app/CsvWriter.h"

namespace {

std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

}  // namespace

int main() {
    app::CsvWriter writer(std::cout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab = line.find('\t');; tab = line.find('\t', start)) {
            fields.push_back(
                fromHex(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        writer.writeRow(fields);
    }
    return std::cout.good() ? 0 : 1;
}
