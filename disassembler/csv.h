// A reader of comma-separated rows whose fields are made only by double quotes, and a column map
// built from a header row.
#pragma once

#include <istream>
#include <map>
#include <string>
#include <vector>

namespace csv_reader {

typedef std::vector<std::string> csv_row_type;
typedef std::map<std::string, int> csv_row_map_type;

// Reads one row. The stream stays good when the row ended at a line end and fails at the end of the
// stream; a field still open then is dropped. Text outside quotes starts the next quoted field.
inline std::istream& operator>>(std::istream& in, csv_row_type& row) {
    std::string str;
    bool in_col = false;
    row.clear();
    char ch;
    while (!in.fail()) {
        if (!in.get(ch)) break;
        if (!in_col && ch == ',') continue;
        if (!in_col && ch == '\n') return in;
        if (ch == '"') {
            if (in_col && in.peek() == '"') {
                in.get(ch);
                str += '"';
            } else if (in_col) {
                in_col = false;
                row.push_back(str);
                str.clear();
            } else {
                in_col = true;
            }
            continue;
        }
        str += ch;
    }
    return in;
}

inline void map_row(const csv_row_type& row, csv_row_map_type& row_map) {
    for (size_t i = 0; i < row.size(); ++i) row_map[row[i]] = static_cast<int>(i);
}

}  // namespace csv_reader
