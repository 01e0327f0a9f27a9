// Placeholder host: grows into the operator app.
int main() { return 0; }
