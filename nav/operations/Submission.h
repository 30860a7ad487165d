#pragma once

#include <chrono>
#include <string>
#include <vector>

// A submission (manageInvoice or manageAnnulment request) as the program
// reads it back, to find what became of it: its header's time, its user and
// software, and the data of every operation.
struct Submission {
  struct User {
    std::string login;
    std::string passwordHash;
    std::string passwordHashCryptoType;
    std::string taxNumber;
  };
  struct Operation {
    int index = 0;
    std::string operation;  // CREATE, MODIFY, STORNO, ANNUL
    std::string data;       // Base64, as written
  };

  std::string timestamp;  // the header's, as written
  std::chrono::system_clock::time_point time;
  bool annulment = false;
  bool compressed = false;  // compressedContent of an invoice submission
  User user;
  // The software block's elements, local name and text, in their order.
  std::vector<std::pair<std::string, std::string>> software;
  std::vector<Operation> operations;
};

// Reads a submission in any namespace layout the signing accepts (the
// common and api elements found by their namespaces, whatever the
// prefixes). Throws std::runtime_error with a text that says what is
// missing, or that the header's time cannot be read.
Submission ReadSubmission(const std::string& path);

// A time written as the service writes it: yyyy-MM-ddTHH:mm:ss with
// optional fractions of a second, and Z. Throws std::runtime_error when it
// is not.
std::chrono::system_clock::time_point ParseServiceTime(const std::string& text);

// The other way: yyyy-MM-ddTHH:mm:ss.SSSZ, in UTC.
std::string ServiceTime(std::chrono::system_clock::time_point time);
