# The interpreter, the engine client and the chat exchange.
