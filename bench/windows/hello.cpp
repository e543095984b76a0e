// The least a Windows program can do: start and end. Timed under wine beside dulma-api.exe,
// it shows what wine's process start costs, so that the tool's own cost can be told apart.

int main() { return 0; }
