namespace tarnwick { }
