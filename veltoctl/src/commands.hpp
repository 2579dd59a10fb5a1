// The commands, one file each: every one reads its options and operands from
// the arguments after the command word, calls the libraries and prints its
// result on `out`. A failure throws CommandFailure; the return value is the
// exit status.
#pragma once

#include <ostream>

#include "arguments.hpp"

namespace velto::cli {

int encryptCommand(const Arguments& arguments, std::ostream& out);
int keyInfoCommand(const Arguments& arguments, std::ostream& out);
int keysCommand(const Arguments& arguments, std::ostream& out);
int decryptCommand(const Arguments& arguments, std::ostream& out);
int listCommand(const Arguments& arguments, std::ostream& out);
int verifyCommand(const Arguments& arguments, std::ostream& out);
int gcCommand(const Arguments& arguments, std::ostream& out);
int packCommand(const Arguments& arguments, std::ostream& out);
int reportCommand(const Arguments& arguments, std::ostream& out);

}  // namespace velto::cli
