// Keeps the sandbox library non-empty while its units are being written.
