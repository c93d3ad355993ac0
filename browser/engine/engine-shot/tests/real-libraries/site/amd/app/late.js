define({ message: "A module required later arrived too." });
